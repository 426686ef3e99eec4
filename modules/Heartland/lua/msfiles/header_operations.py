# Operation names of the Heartland module, for its Lua scripts.
# name = opcode; a name may stand for another, or for two ORed together.

hl_try_begin = 0
hl_else_try = 4
hl_try_end = 3

hl_store_value = 2133      # (hl_store_value, <destination>, <value>)
hl_store_sum = 2105        # (hl_store_sum, <destination>, <value>, <value>)
hl_is_equal = 31           # (hl_is_equal, <value>, <value>)
hl_is_above = 32           # (hl_is_above, <value>, <value>)
hl_display_text = 1106     # (hl_display_text, <string_id>)

hl_negate = 0x80000000
hl_this_or_next = 0x40000000
hl_is_not_equal = hl_is_equal | hl_negate
hl_store_copy = hl_store_value

lhs_operations = [hl_store_value,
                  hl_store_sum,
]
global_lhs_operations = []
can_fail_operations = [hl_is_equal,
                       hl_is_above,  # ordering
                       hl_is_not_equal,
]
