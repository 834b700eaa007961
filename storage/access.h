// Who may open a file the program makes (a numbered copy, REPORT.TXT, the
// lock file), taken from the file it stands for (the book): the same people
// and never more, whoever makes it. The owner and the group of the book become
// named ACL entries where the new file cannot have them, so a copy made by
// another member of a household is still readable by the book's owner. And
// what an ACL says of who may write, for the door's judge of folders others
// can write and of the book's own files in them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

// What the new file's access is made of.
enum AccessHow : int16_t {
    ACCESS_SAME = 0,     // who may read or write the book may do the same with it (no one may execute it)
    ACCESS_WRITERS = 1,  // who may write the book may read and write it; nobody else may open it
};

// Gives the file fd this process made the access of the file like_fd (translated to fd's owner and group; fd's owner
// may always read and write it): 0 when given whole (as an ACL, or as the mode where that holds it), 1 when fd takes
// no ACL and only the part the mode holds was given (never more than like allows), -1 and errno when nothing was given.
int16_t access_like(int fd, int like_fd, int16_t how);
// 1 when the ACL of the file at path lets user uid write it through an entry that names uid; else 0.
int16_t access_names_writer(const char* path, uid_t uid);

// The entries of a folder's ACL that may write, as the door's judge of folders reads them.
struct AclWrites {
    int16_t extended;  // 1: the ACL holds more than the mode (a named entry, a mask); its group bits are then the mask
    int16_t users;     // 1: a named user entry for neither the folder's owner nor this user has write
    int16_t groups;    // 1: the group entry or a named group entry has write
};

// The write entries of the ACL of the folder st at path, for this user: 0, or -1 (out says no ACL: its mode alone).
int16_t access_writes(const char* path, const struct stat& st, AclWrites& out);
// 1 when this user may write the file st at path by an ACL entry naming them, or by its group or a named group of
// theirs (under the mask), not by its owner's or everyone's bits; else 0.
int16_t access_group_writer(const char* path, const struct stat& st);

// 1 when the access of the file at path (its ACL, or its mode) lets user uid, a member of the count groups, write it;
// else 0. Root is judged by the entries too.
int16_t access_lets_write(const char* path, uid_t uid, const gid_t* groups, int count);
// Leaves the file fd this process made open to its owner alone (read and write, no ACL entry): 0, or -1 and errno.
int16_t access_private(int fd);
