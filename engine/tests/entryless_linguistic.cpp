// A library named as the linguistic library that has no request entry:
// it loads, and exports one function of another name.
extern "C" __attribute__((visibility("default"))) int NlpNoEntryHere() { return 0; }
