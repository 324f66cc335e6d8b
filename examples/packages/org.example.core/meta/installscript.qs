// Component script of the core package: nothing beyond the defaults.
function Component()
{
}
