// The part of the one-window lock that every window on this machine sees,
// whatever is renamed over the book or the lock file: a listening socket in
// the abstract namespace, named after the folder that holds the book (its
// device and inode, which a sync tool's rename leaves alone) and the book's
// file name. The kernel gives the name up when the process ends however it
// ends, so no stale lock is ever left; and anyone may take a name there, so a
// name already taken is only another window's when the kernel's word for who
// took it (the peer's user and groups) is one the caller counts.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr size_t MACHINE_LOCK_NAME_MAX = 108;  // a socket name, its leading zero byte included
constexpr int16_t PEER_GROUPS_MAX = 64;        // the groups of a peer that are looked at

// Who holds a machine lock, as the kernel says.
struct MachinePeer {
    pid_t pid;
    uid_t uid;
    int16_t groups;  // how many of group[] hold its groups (its own group first)
    gid_t group[PEER_GROUPS_MAX];
};

// The name of the machine lock of the file called name in the folder folder into out (a zero byte first): its
// length, or 0 when out is too small.
size_t machine_lock_name(const struct stat& folder, const char* name, char* out, size_t size);
// Takes the machine lock of the file called name in the folder folder: its descriptor (close it to give it up); or -1
// with held 1 and who holds it in peer, or held 0 when nobody can be told to (sockets refused, a name taken by a
// process that does not answer).
int machine_lock_take(const struct stat& folder, const char* name, MachinePeer& peer, int16_t& held);
// Drops the asks of other windows queued at the machine lock fd, so the queue never fills.
void machine_lock_drain(int fd);
