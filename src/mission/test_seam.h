// Test seam: a flat scene and a read-out of the mission for tools/optest
// and the tests. The product never calls these: it never sets a scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The flat scene: a collision world of two triangles over (0, 0)-(400, 400)
// at z = 0 (normal up, walkable, ground), a navigation graph of those faces,
// outer and inner rectangles (0, 0)-(400, 400), the game's scene frame at
// (200, 200, 0) facing +y, entry e's frames at (100 + 10 (e mod 16),
// 100 + 10 (e div 16), 0) facing +y, and the mission template. False
// without a mission, or for a template the module does not have.
bool setUpFlatTestScene(int32_t missionTemplate);

// One frame of S seconds: clock 2 + S, the template's timed triggers, then
// each used agent's frame step in pool order.
void runMissionTestFrame(float seconds);
// Clock 2 + S seconds.
void advanceMissionTestClock(float seconds);

// Prints "event: code=C params=P1,P2,P3,P4 result=R" for every event the
// mission raises from now on (or stops doing so).
void traceMissionEvents(bool on);

// "mission: ...", then one line per used agent, mission object and missile,
// and one per division that differs from its reset values.
std::vector<std::string> describeMissionTestState();
// One line of an agent, as describeMissionTestState writes it.
std::string describeTestAgent(int32_t id);
