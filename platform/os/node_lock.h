// The node a door holds: an exclusive lock (flock) on node<N>.lock in the
// console directory, held open for the session and never unlinked, so that
// the kernel lets go of it when the door ends however it ends (a SIGKILL
// too). `-n auto` and `Node auto` take the lowest node whose lock nobody
// holds; a door on a node it was given holds that node's lock when it can.
// Where the directory is and its rules are console_server.h's.
#pragma once

#include <cstddef>

// The highest node `-n auto` and `Node auto` hand out.
#define NODE_AUTO_MAX 255

// The lock file's path for node in dir; -1 when it does not fit.
int node_lock_path(char *out, size_t size, const char *dir, unsigned node);
// Takes the lowest node of 1..max in dir whose lock nobody holds, letting go
// of one held before. Returns the node, 0 when every one is held.
unsigned node_lock_claim(const char *dir, unsigned max);
// Takes node's lock in dir unless another door holds it, letting go of one
// held before (at once when it is another node's). Returns 1 held, 0 not.
int node_lock_take(const char *dir, unsigned node);
// Lets go of the held lock (a test, or a door that moves to another node).
void node_lock_release(void);
// The node whose lock this door holds, 0 none.
unsigned node_lock_held(void);
