#pragma once
// Paths test and bench programs need: the build's programs and the tree's test data. Each program
// defines the ones it uses in a source CMake generates for it (zqr_build_paths in
// cmake/BuildPaths.cmake); compiled-in macros would change every source's cache key with the
// checkout's location.
namespace zqr::build_paths {
extern const char* const serverProgram;        // <build>/server/zentrovale-server
extern const char* const breachRangesProgram;  // <build>/server/zentrovale-breach-ranges
extern const char* const cliProgram;           // <build>/cli/zqr
extern const char* const updateProbeProgram;   // <build>/host/zqr-update-probe
extern const char* const serverTestData;       // server/tests/data
extern const char* const siteDir;              // site/
extern const char* const dataToolsFixtures;    // core/items/tests/data
extern const char* const coreApiTypeScript;    // web/src/core/commands.gen.ts
extern const char* const coreApiDoc;           // docs/core-api.md
extern const char* const rulesTypeScript;      // web/src/core/rules.gen.ts
extern const char* const benchNodeDir;         // core/client/bench/node
extern const char* const pgLocalScript;        // scripts/pg-local.sh
}  // namespace zqr::build_paths
