#include "net/player_profiles.h"

ProfileList gProfileList;
