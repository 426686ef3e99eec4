
# Named for the soak session's script (tools/soak/main.lua).
spawn_around_party = 1100
