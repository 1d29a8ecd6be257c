// A stand-in for the filters' support library: loading it is all it does.
extern "C" int vmkmetFakeSupport() { return 1; }
