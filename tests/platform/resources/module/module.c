/* A module with nothing of its own to run: its resources, when it has any, are what the
   tests read. */
int ResourceTestModule(void) { return 1; }
