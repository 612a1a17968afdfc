#pragma once

// The process entry: one executable, three run modes.
//
//   varnolet --import-env <path/to/.env>   imports mail passwords and the Google OAuth client into
//                                          the keyring, prints one line, exits 0 (1 on failure or
//                                          without a path)
//   varnolet --probe | --probe-google | --probe-vault [filter] | --probe-messages |
//            --probe-apple-mail            runs that diagnostic, prints its report, exits 0
//   varnolet [varnolet:?q=...]             the tray application (a second start hands its URL to
//                                          the running one and exits)
//
// Every mode first makes the process non-dumpable with no core file size (no core dump, no ptrace by
// other processes of the user), then moves the legacy plain-text credentials into the keyring. The arguments are
// compared whole, the program path included; "--import-env" wins over a probe flag. The
// command-line modes print their results to standard output and never open a window; one whose
// output could not be written ends 1, whatever it did, and says so on standard error. The tray
// application ends 1 when settings it could not write are lost at its end, and names them there.
namespace Entry {

// Runs the mode the arguments ask for and returns the process's exit status.
int main(int argc, char** argv);

} // namespace Entry
