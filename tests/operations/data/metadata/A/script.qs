function Component() {}
