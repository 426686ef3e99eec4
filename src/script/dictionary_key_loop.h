// The loop over the keys of a script dictionary (try_for_dict_keys):
// operand 1 a string register, operand 2 a dictionary handle. Each step
// assigns the next key in key order to the string register (an invalid
// register number only skips the assignment); the loop value is 1 while a
// key remains and -1 after the last.
//
// The frame keeps a copy of the current key, not an iterator: each step
// looks the dictionary up again by its handle and takes the first key after
// that copy, so a body that erases keys (the current one included), adds
// keys or frees the dictionary never leaves the loop on a dead entry. A
// dictionary freed in the body ends the loop.
#pragma once

// Installs the loop for its opener (called once at start-up).
void installDictionaryKeyLoop();
