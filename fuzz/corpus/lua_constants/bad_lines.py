a = b | c
x += [y]
list = [a,
 b # c
]
neg = 0x80000000
big = 99999999999
