// What the core and the module settings ask of the resources and the physics
// kit: the resource blacklist, the core resources, loading one resource file,
// the physics kit's set-up and its error filter.
//
// Until the resource subsystem is built these are its empty-world forms: no
// resource is parsed or registered and no physics world ever exists.
#pragma once

class EngineString;

class ResourceManager {
 public:
  // Loads one resource file by its bare name (no folder, no extension):
  // "CommonRes\\<name>.brf" when common is set and retry is clear, else
  // <module folder> + "Resource\\<name>.brf". A missing file is retried once
  // with retry clear when retry is set; otherwise it gives the warning
  // "Unable to load resource file %s" (once per text) and false. A file that
  // exists but cannot be opened is fatal ("Unable to open file %s").
  bool loadResourceFile(const EngineString& name, bool common, bool retry);
  // Deletes every registered resource and empties the registries.
  void destroyAll();
};

extern ResourceManager gResourceManager;

// gResourceManager.loadResourceFile, for callers outside the resource code.
bool loadResourceFile(const EngineString& name, bool common, bool retry);

// Reads the names of "resource_blacklist.txt" into the resource blacklist.
void loadResourceBlacklist();
// Loads each comma-separated resource file of sCoreResources; a failure is
// fatal ("Failed to load core resource %s").
void loadCoreResources();

// The physics kit: memory system (with an 8 MB solver buffer), base system
// with havokErrorReport as its error callback, and a 200,000-byte stack area
// for the calling thread. No physics world is created.
void initPhysicsKit();
// Shuts down the base system and the memory system.
void shutdownPhysicsKit();
// True while a physics world exists (never, on this server so far).
bool physicsWorldExists();
// Empties the per-scene physics lists and releases the physics world.
void clearPhysics();
// The physics kit's error callback: drops the kit's chatter ("Warning:
// Building MOPP code", "Welding", "Server", "Listening") and logs every other
// message as "Havok: %s".
void havokErrorReport(const char* message);
