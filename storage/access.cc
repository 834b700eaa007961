// A new file's access translated from another file's ACL (or its mode, which
// is the smallest ACL). The entries are read into plain records, moved to the
// new file's owner and group, and written back as one ACL.
#include "storage/access.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr int16_t PERM_R = 4, PERM_W = 2;

struct Entry {
    acl_tag_t tag;
    unsigned id;    // the user or group of a named entry
    int16_t perms;  // PERM_R | PERM_W (execute is never given)
};

// The entries of acl, or false.
bool read_entries(acl_t acl, std::vector<Entry>& out) {
    acl_entry_t e;
    for (int got = acl_get_entry(acl, ACL_FIRST_ENTRY, &e); got == 1; got = acl_get_entry(acl, ACL_NEXT_ENTRY, &e)) {
        Entry entry{};
        acl_permset_t ps;
        if (acl_get_tag_type(e, &entry.tag) != 0 || acl_get_permset(e, &ps) != 0) return false;
        entry.perms = static_cast<int16_t>((acl_get_perm(ps, ACL_READ) == 1 ? PERM_R : 0) |
                                           (acl_get_perm(ps, ACL_WRITE) == 1 ? PERM_W : 0));
        if (entry.tag == ACL_USER || entry.tag == ACL_GROUP) {
            void* q = acl_get_qualifier(e);
            if (q == nullptr) return false;
            entry.id = entry.tag == ACL_USER ? *static_cast<uid_t*>(q) : *static_cast<gid_t*>(q);
            acl_free(q);
        }
        out.push_back(entry);
    }
    return true;
}

int16_t map_perms(int16_t perms, int16_t how) {
    if (how == ACCESS_WRITERS) return (perms & PERM_W) != 0 ? int16_t{PERM_R | PERM_W} : int16_t{0};
    return perms;
}

// Adds perms to the named entry tag/id in out (one entry per id: a user is
// matched by one entry, a group's members by every entry that names a group of theirs).
void add_named(std::vector<Entry>& out, acl_tag_t tag, unsigned id, int16_t perms) {
    for (Entry& e : out) {
        if (e.tag == tag && e.id == id) {
            e.perms = static_cast<int16_t>(e.perms | perms);
            return;
        }
    }
    out.push_back(Entry{tag, id, perms});
}

// like's entries moved to a file owned by uid and gid.
std::vector<Entry> translate(const std::vector<Entry>& in, const struct stat& like, uid_t uid, gid_t gid, int16_t how) {
    std::vector<Entry> out;
    int16_t user_obj = 0, group_obj = 0, other = 0, mask = 0;
    bool has_mask = false;
    for (const Entry& e : in) {
        int16_t p = map_perms(e.perms, how);
        switch (e.tag) {
            case ACL_USER_OBJ: user_obj = p; break;
            case ACL_GROUP_OBJ: group_obj = p; break;
            case ACL_OTHER: other = p; break;
            case ACL_MASK:
                mask = p;
                has_mask = true;
                break;
            default: break;
        }
    }
    // The new file's owner: the book's owner keeps their own access (and may
    // read their version); anyone else who made it may read and write it.
    bool same_owner = uid == like.st_uid;
    out.push_back(
        Entry{ACL_USER_OBJ, 0,
              static_cast<int16_t>(same_owner && how == ACCESS_SAME ? (user_obj | PERM_R) : PERM_R | PERM_W)});
    if (!same_owner) add_named(out, ACL_USER, like.st_uid, user_obj);
    for (const Entry& e : in) {
        // The owner is matched by the owner entry alone, whatever names them again.
        if (e.tag == ACL_USER && e.id != uid && e.id != like.st_uid)
            add_named(out, ACL_USER, e.id, map_perms(e.perms, how));
    }
    bool same_group = gid == like.st_gid;
    out.push_back(Entry{ACL_GROUP_OBJ, 0, same_group ? group_obj : int16_t{0}});
    if (!same_group) add_named(out, ACL_GROUP, like.st_gid, group_obj);
    for (const Entry& e : in) {
        if (e.tag == ACL_GROUP) add_named(out, ACL_GROUP, e.id, map_perms(e.perms, how));
    }
    bool named = false;
    int16_t group_class = 0;
    for (const Entry& e : out) {
        if (e.tag == ACL_USER || e.tag == ACL_GROUP) named = true;
        if (e.tag != ACL_USER_OBJ) group_class = static_cast<int16_t>(group_class | e.perms);
    }
    // Without a mask every group-class entry of like counted whole, and still does.
    if (has_mask || named) out.push_back(Entry{ACL_MASK, 0, has_mask ? mask : group_class});
    out.push_back(Entry{ACL_OTHER, 0, other});
    return out;
}

acl_t build(const std::vector<Entry>& entries) {
    acl_t acl = acl_init(static_cast<int>(entries.size()));
    if (acl == nullptr) return nullptr;
    for (const Entry& e : entries) {
        acl_entry_t entry;
        acl_permset_t ps;
        bool ok = acl_create_entry(&acl, &entry) == 0 && acl_set_tag_type(entry, e.tag) == 0 &&
                  acl_get_permset(entry, &ps) == 0 && acl_clear_perms(ps) == 0;
        if (ok && (e.perms & PERM_R) != 0) ok = acl_add_perm(ps, ACL_READ) == 0;
        if (ok && (e.perms & PERM_W) != 0) ok = acl_add_perm(ps, ACL_WRITE) == 0;
        if (ok && (e.tag == ACL_USER || e.tag == ACL_GROUP)) {
            id_t id = e.id;
            ok = acl_set_qualifier(entry, &id) == 0;
        }
        if (!ok) {
            acl_free(acl);
            return nullptr;
        }
    }
    return acl;
}

// The mode that holds no more than entries allow: the owner's, the owning
// group's (under the mask) and everyone else's; named entries are left out.
mode_t narrowest_mode(const std::vector<Entry>& entries, bool& named) {
    int16_t user = 0, group = 0, other = 0, mask = PERM_R | PERM_W;
    named = false;
    for (const Entry& e : entries) {
        switch (e.tag) {
            case ACL_USER_OBJ: user = e.perms; break;
            case ACL_GROUP_OBJ: group = e.perms; break;
            case ACL_OTHER: other = e.perms; break;
            case ACL_MASK: mask = e.perms; break;
            default: named = true; break;
        }
    }
    return static_cast<mode_t>((user << 6) | ((group & mask) << 3) | other);
}

}  // namespace

int16_t access_like(int fd, int like_fd, int16_t how) {
    struct stat like {
    }, st{};
    if (fstat(like_fd, &like) != 0 || fstat(fd, &st) != 0) return -1;
    acl_t acl = acl_get_fd(like_fd);
    if (acl == nullptr && (errno == ENOTSUP || errno == ENOSYS)) acl = acl_from_mode(like.st_mode);
    if (acl == nullptr) return -1;
    std::vector<Entry> in;
    bool ok = read_entries(acl, in);
    acl_free(acl);
    if (!ok) {
        errno = EINVAL;
        return -1;
    }
    std::vector<Entry> out = translate(in, like, st.st_uid, st.st_gid, how);
    bool named = false;
    mode_t mode = narrowest_mode(out, named);
    acl_t want = build(out);
    if (want == nullptr) return -1;
    int rc = acl_valid(want) == 0 ? acl_set_fd(fd, want) : -1;
    int err = errno;
    acl_free(want);
    if (rc == 0) return 0;
    if (err != ENOTSUP && err != ENOSYS) {
        errno = err;
        return -1;
    }
    // A file system without ACLs: the mode's share.
    if (fchmod(fd, mode) != 0) return -1;
    return named ? int16_t{1} : int16_t{0};
}

int16_t access_names_writer(const char* path, uid_t uid) {
    acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) return 0;
    std::vector<Entry> entries;
    bool ok = read_entries(acl, entries);
    acl_free(acl);
    if (!ok) return 0;
    bool named = false;
    int16_t mask = PERM_R | PERM_W;
    for (const Entry& e : entries) {
        if (e.tag == ACL_USER && e.id == uid && (e.perms & PERM_W) != 0) named = true;
        if (e.tag == ACL_MASK) mask = e.perms;
    }
    return named && (mask & PERM_W) != 0 ? int16_t{1} : int16_t{0};
}

namespace {

// The entries of the ACL of the file st at path (its mode's, where the file
// system keeps no ACL), or false.
bool entries_of(const char* path, const struct stat& st, std::vector<Entry>& out) {
    acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr && (errno == ENOTSUP || errno == ENOSYS)) acl = acl_from_mode(st.st_mode);
    if (acl == nullptr) return false;
    bool ok = read_entries(acl, out);
    acl_free(acl);
    return ok;
}

// 1 when this process is a member of group gid.
bool member_of(gid_t gid) {
    if (gid == getegid()) return true;
    int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

}  // namespace

int16_t access_writes(const char* path, const struct stat& st, AclWrites& out) {
    out = AclWrites{};
    std::vector<Entry> entries;
    if (!entries_of(path, st, entries)) return -1;
    const uid_t me = geteuid();
    for (const Entry& e : entries) {
        bool writes = (e.perms & PERM_W) != 0;
        switch (e.tag) {
            case ACL_USER:
                out.extended = 1;
                if (writes && e.id != st.st_uid && e.id != me) out.users = 1;
                break;
            case ACL_GROUP:
                out.extended = 1;
                if (writes) out.groups = 1;
                break;
            case ACL_GROUP_OBJ:
                if (writes) out.groups = 1;
                break;
            case ACL_MASK: out.extended = 1; break;
            default: break;
        }
    }
    return 0;
}

int16_t access_group_writer(const char* path, const struct stat& st) {
    std::vector<Entry> entries;
    if (!entries_of(path, st, entries)) return 0;
    const uid_t me = geteuid();
    int16_t mask = PERM_R | PERM_W;
    for (const Entry& e : entries)
        if (e.tag == ACL_MASK) mask = e.perms;
    // The order the system checks access in: the owner, a named user entry,
    // then every group entry of the user's groups; the mask bounds all but the owner.
    if (st.st_uid == me) return 0;
    for (const Entry& e : entries)
        if (e.tag == ACL_USER && e.id == me) return (e.perms & mask & PERM_W) != 0 ? int16_t{1} : int16_t{0};
    for (const Entry& e : entries) {
        bool mine = (e.tag == ACL_GROUP_OBJ && member_of(st.st_gid)) || (e.tag == ACL_GROUP && member_of(e.id));
        if (mine && (e.perms & mask & PERM_W) != 0) return 1;
    }
    return 0;
}

int16_t access_lets_write(const char* path, uid_t uid, const gid_t* groups, int count) {
    struct stat st {};
    if (stat(path, &st) != 0) return 0;
    acl_t acl = acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) acl = acl_from_mode(st.st_mode);
    if (acl == nullptr) return 0;
    std::vector<Entry> entries;
    bool ok = read_entries(acl, entries);
    acl_free(acl);
    if (!ok) return 0;
    auto member = [groups, count](gid_t g) {
        for (int i = 0; i < count; ++i)
            if (groups[i] == g) return true;
        return false;
    };
    // The order the kernel checks them in: the owner, a named user, the
    // groups (any that grants), everyone else; the mask limits all but the
    // owner and everyone else.
    int16_t mask = PERM_R | PERM_W;
    for (const Entry& e : entries)
        if (e.tag == ACL_MASK) mask = e.perms;
    for (const Entry& e : entries)
        if (e.tag == ACL_USER_OBJ && uid == st.st_uid) return (e.perms & PERM_W) != 0 ? 1 : 0;
    for (const Entry& e : entries)
        if (e.tag == ACL_USER && e.id == uid) return (e.perms & mask & PERM_W) != 0 ? 1 : 0;
    bool in_a_group = false;
    for (const Entry& e : entries) {
        bool matches = (e.tag == ACL_GROUP_OBJ && member(st.st_gid)) || (e.tag == ACL_GROUP && member(e.id));
        if (!matches) continue;
        if ((e.perms & mask & PERM_W) != 0) return 1;
        in_a_group = true;
    }
    if (in_a_group) return 0;
    for (const Entry& e : entries)
        if (e.tag == ACL_OTHER) return (e.perms & PERM_W) != 0 ? 1 : 0;
    return 0;
}

int16_t access_private(int fd) {
    acl_t acl = acl_from_mode(0600);
    if (acl == nullptr) return -1;
    int rc = acl_set_fd(fd, acl);
    int err = errno;
    acl_free(acl);
    if (rc == 0) return 0;
    if (err != ENOTSUP && err != ENOSYS) {
        errno = err;
        return -1;
    }
    return fchmod(fd, 0600) == 0 ? int16_t{0} : int16_t{-1};
}
