#pragma once

#include <app/sdkapp.h>

#include <QtWidgets/QApplication>

// The graphical installer and maintenance tool: the common start-up, the
// custom fonts, the wizard run by its controller, and the exit code made
// from the outcome of the run.
class InstallerBase : public SDKApp<QApplication>
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallerBase)

public:
    InstallerBase(int &argc, char *argv[]);
    ~InstallerBase() override;

    // The whole graphical run; the result is the process exit code.
    int run();

    // Attaches the test-automation hook to the port. This build carries no
    // such hook: the call sets the hook's environment and reports false.
    static bool attachSquishHook(quint16 port);

private:
    void registerFonts();
};
