#pragma once

#include <QtCore/QString>

#include <functional>

namespace NyUpdater {
class UpdateOperation;
}

namespace Ostra {

// The shared step of Replace and LineReplace: reads a text file as UTF-8 (a
// leading UTF-8 byte-order mark is kept aside and written back), lets edit
// change the text and writes it back through a save file, so that a failure
// leaves the old content in place. Anything that is not valid UTF-8 is
// refused, so no byte of a file in another encoding is ever lost.
//
// A path inside the core's target directory must stay there once symbolic
// links are resolved: an installed link must not turn the edit onto a file
// elsewhere on the system. The file a link names is edited, the link stays.
//
// Failures set the operation's error, with texts translated in context.
enum class TextRewrite { Always, WhenChanged };

// The file that is really read and written for path: path with its symbolic
// links resolved when it exists. Empty, with the operation's error set, when
// a path inside the core's target directory leads out of it (also through a
// dangling link or a linked folder for a file that does not exist yet).
QString fileToEdit(NyUpdater::UpdateOperation *operation, const char *context, const QString &path);

bool editUtf8TextFile(NyUpdater::UpdateOperation *operation, const char *context,
                      const QString &path, TextRewrite rewrite,
                      const std::function<void(QString &text)> &edit);

} // namespace Ostra
