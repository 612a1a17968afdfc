// A library that stands in for an optional one under its file name but has none of its functions:
// the folder of these, first on LD_LIBRARY_PATH, hides the real libraries from a child process.
extern "C" {
int varnolet_stand_in_library = 1;
}
