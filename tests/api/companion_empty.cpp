// Gives the test companion library without a version export something to compile.
int porter_companion_without_version = 0;
