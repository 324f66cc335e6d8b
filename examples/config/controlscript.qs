// Control script of the example installer. It runs in the installer and in
// the maintenance tool, headless and with the wizard, before the component
// scripts.
function Controller()
{
    // A value that the core package's component script puts into its
    // desktop entry.
    installer.setValue("ExampleComment", "The example tool of Ostrakit");
    installer.installationFinished.connect(function() {
        // The signal comes after a failed or cancelled run too.
        if (installer.status != Ostra.Failure && installer.status != Ostra.Canceled)
            console.log("Example Application: installation finished in " + installer.value("TargetDir"));
    });
}

// Called when the wizard shows its target directory page: the page keeps
// the folder of config.xml (TargetDir) unless the user changes it.
Controller.prototype.TargetDirectoryPageCallback = function()
{
    console.log("Example Application: the target directory page shows "
                + installer.value("TargetDir"));
}
