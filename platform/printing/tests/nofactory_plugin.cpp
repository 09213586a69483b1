// A plug-in library that exports no factory, for the host's loading checks.
extern "C" __attribute__((visibility("default"))) int NotAFactory() { return 0; }
