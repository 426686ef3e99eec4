#include "mission/team.h"

void Team::resetRelations() { relations.fill(kind == kNeutralKind ? 0 : -1); }
