// Where the converter's single-instance lock and its socket live. The converter
// holds the lock for its whole run; Upgrade waits for it and Uninstall tests it,
// so all three must name the same file: they take it from here.
#pragma once

#include <QString>

namespace common {

inline constexpr char InstanceName[] = "Zemko_Veltrano";

// The user's runtime folder ($XDG_RUNTIME_DIR), or, where there is none, a
// folder of the user's own in the temporary folder (made on first use, mode 700).
QString InstanceFolder();

// InstanceFolder() + "/" + name + ".lock", and the socket without the suffix.
QString InstanceLockPath(const QString &name = QLatin1String(InstanceName));
QString InstanceSocketPath(const QString &name = QLatin1String(InstanceName));

} // namespace common
