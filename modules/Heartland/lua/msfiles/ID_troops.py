trp_player = 0
trp_guard = 1
trp_archer = 2
trp_merchant = 3
trp_default = trp_guard
