// Chooses the language code at start-up: the first line of "language.txt" in
// the application-data folder, else the registry value "Language", else "en".
#pragma once

void initLanguage();
