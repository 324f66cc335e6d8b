#pragma once

#include <QtCore/QtMessageHandler>

namespace Ostra {

// The framework's start-up: registers the built-in resources and the
// framework's operations, sets the downloader defaults and installs the
// framework's message handler. Called once, right after the application
// object exists. Returns the message handler installed before.
QtMessageHandler initFramework();

} // namespace Ostra
