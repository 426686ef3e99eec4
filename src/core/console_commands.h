// What other administration paths need of the console command dispatcher
// beyond ServerApp::executeCommand (core/server_app.h).
#pragma once

#include "base/engine_string.h"

// The command line as it may be written to a log: the arguments of the
// password commands (set_pass, set_pass_private, set_pass_admin) are
// replaced by "***", the command word read as the dispatcher reads it
// (consoleLineForLog, base/text_utils.h); every other line comes back
// unchanged.
EngineString commandTextForLog(const EngineString& line);
