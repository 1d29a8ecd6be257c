/* A library with one export, for the loader's test. */
int lldl_answer(int x) { return x * 2 + 1; }
