// A small text description of a resource file, compiled into the file's
// bytes. The resource writer tool (tools/resource_writer.cpp) and the tests
// use it to make resource files of every chunk kind.
//
// One record a line, tokens separated by blanks, "#" starts a comment line.
// Consecutive records of one kind form one chunk; "end" is added at the end.
//
//   version V                       first line only: the "rfver " header
//   physics_material NAME FLAGS VALUE
//   texture NAME FLAGS
//   shader NAME A B TECHNIQUE N S1..SN M (I U U U)*M
//   material NAME FLAGS SHADER T1 T2 T3 T4 T5 F1 F2 F3 F4
//   mesh NAME FLAGS MATERIAL POINTS GROUPS FRAMES CORNERS FACES
//        made-up geometry of those counts (each group one entry, each frame
//        one value of each list); the corner form follows the version and
//        the flags' bits 16 and 17
//   body NAME PART                  PART is one of:
//     sphere R X Y Z FLAGS
//     capsule R AX AY AZ BX BY BZ FLAGS
//     face N (X Y Z)*N FLAGS
//     manifold N (X Y Z)*N M (FLAGS K I1..IK)*M
//     composite N                   then N lines "part PART" (no composite)
//   skeleton NAME N                 then N lines "bone PARENT NAME FLAGS X Y Z"
//                                   (identity rotation, origin X Y Z)
//   skeleton_anim NAME N            then N lines "channel K (FRAME X Y Z W)*K"
//                                   and one line "translation K (FRAME X Y Z)*K"
//
// Bodies are written through the body parts' own write().
#pragma once

#include <string>
#include <string_view>

// The file's bytes; on a mistake, "" and error set to "line N: ...".
std::string compileResourceDescription(std::string_view text, std::string& error);
