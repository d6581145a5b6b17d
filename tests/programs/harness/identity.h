// Who builds a sandbox: root, with namespaces of its own, or an ordinary
// user, with a user namespace in which it is root.  As an ordinary user the
// programs run as that namespace's root: they may signal and restart only
// inside it, and they see the test's files as their own.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace harness {

enum class Identity { root, ordinary };

std::string name(Identity identity);

// The user id an ordinary-user sandbox runs as: the test's own when it is
// not root, else this one, chosen to belong to no account.
constexpr uid_t ordinary_uid = 4242;
uid_t sandbox_uid(Identity identity);

// Why sandboxes of this identity cannot be built here, if they cannot.
std::optional<std::string> unavailable(Identity identity);

// Why a time namespace cannot be made here, if it cannot.
std::optional<std::string> time_namespaces_unavailable();

// Drops root for ordinary_uid, keeping the process able to write its own
// /proc files; false if that failed.
bool become_ordinary();

}  // namespace harness
