#!/usr/bin/env python3
"""Writes Heartland's actions.txt: rows 0..569 with their priorities, flags
and durations, so that poses, movement actions, reactions and deaths can be
started. Run from the module folder: python3 tools/make_actions.py

Row form: name | flags (top byte: the priority) | priority-and-flags word
(low 12 bits: the priority) | sequence count, then per sequence: duration |
animation | first frame | last frame | flags | channel bytes | 3 floats |
value.
"""
import os

ROW_COUNT = 570
FULL_BODY = 0x400          # flags word: an action of the whole body
RIGHT_ATTACK_SPEED = 1 << 21
UNMARKED = 1 << 24
RESTART_TIME = 1 << 27

# The first three rows stay as the module has always had them.
FIXED_ROWS = [
    "stand 0 0 1\n 2.000000 anim_stand 0 30 0 0 0.000000 0.000000 0.000000 0.000000",
    "walk_forward 83886080 0 1\n 1.000000 anim_walk 0 30 0 4278255615 0.000000 0.800000 0.000000 0.000000",
    "fall_down 0 32 0",
]


def row(name, priority, duration, flags=0, second=0, anim="anim_stand"):
    top = min(priority, 255) << 24
    word = (priority & 0xFFF) | second
    return (f"{name} {top | flags} {word} 1\n"
            f" {duration:.6f} {anim} 0 30 0 0 0.000000 0.000000 0.000000 0.000000")


def named_rows():
    rows = {}
    rows[20] = row("ready", 30, 0.5)
    for code, name, duration in ((21, "run", 0.8), (22, "jog", 0.9), (23, "walk", 1.0), (24, "stand_idle", 2.0)):
        rows[code] = row(name, 10, duration, second=UNMARKED if code == 24 else 0, anim="anim_walk")
    rows[141] = row("mount_turn", 20, 0.5)
    rows[170] = row("shield_ready", 40, 0.4)
    for code in (184, 185, 196, 199, 473, 474, 475, 483):
        rows[code] = row(f"attack_or_reload_{code}", 60, 1.2, second=RIGHT_ATTACK_SPEED | RESTART_TIME)
    for code in range(400, 438):
        rows[code] = row(f"strike_reaction_{code - 400}", 70, 0.6)
    rows[438] = row("rider_knocked_back", 80, 2.4, flags=FULL_BODY)
    for code in range(500, 559):
        rows[code] = row(f"death_{code - 500}", 100, 3.0, flags=FULL_BODY, anim="anim_stand")
    rows[559] = row("horse_rear", 90, 1.5, flags=FULL_BODY)
    rows[569] = row("horse_fall", 100, 3.0, flags=FULL_BODY, anim="anim_stand")
    return rows


def main():
    rows = named_rows()
    lines = [str(ROW_COUNT)]
    for code in range(ROW_COUNT):
        if code < len(FIXED_ROWS):
            lines.append(FIXED_ROWS[code])
        else:
            lines.append(rows.get(code, row(f"action_{code}", 1, 1.0)))
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(here, "actions.txt"), "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
