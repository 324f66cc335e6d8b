// Component script of the core package: installs the package's files, a
// desktop entry for the tool, and runs the tool once to register it (and
// again to unregister it when the package is removed).
function Component()
{
}

Component.prototype.createOperations = function()
{
    // The package's own files: without this call none of them is installed.
    component.createOperations();

    // An installation given ExampleDesktopEntry=NAME on its command line
    // writes an entry of its own name. A relative name goes into the user's
    // applications folder
    // ($XDG_DATA_HOME/applications, else ~/.local/share/applications).
    // Undo removes the entry and puts back one that was there before.
    component.addOperation("CreateDesktopEntry", installer.value("ExampleDesktopEntry",
                                                               "org.example.tool.desktop"),
                           "Type=Application\nName=Example Tool\n"
                           + "Comment=" + installer.value("ExampleComment") + "\n"
                           + "Exec=@TargetDir@/bin/example-tool\nTerminal=true");

    // The command before UNDOEXECUTE runs at installation, the one after it
    // when the package is removed (or the installation is rolled back).
    component.addOperation("Execute", "@TargetDir@/bin/example-tool", "--register",
                           "@TargetDir@/registered.txt",
                           "UNDOEXECUTE", "@TargetDir@/bin/example-tool", "--unregister",
                           "@TargetDir@/registered.txt");
}
