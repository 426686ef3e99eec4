/*
 * Sets all eight relations, the team's own included, from its kind.
 */
#include "mission/team.h"

void TeamInfo::resetRelations() { relations.fill(kind == kNeutralKind ? 0 : -1); }
