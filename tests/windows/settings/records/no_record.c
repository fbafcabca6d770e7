/* A library that carries version records (or none) and nothing else. */
int velmora_record_library(void) { return 0; }
