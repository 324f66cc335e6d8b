#pragma once

// Interruptions at named steps of a run, for the tests that check what a
// killed or failing run leaves behind. Inert unless the environment variable
// OKT_FAULT_INJECTION is set; its value is a comma-separated list of
// "action:step" entries:
//   kill:STEP  the process ends at once with SIGKILL at that step;
//   stop:STEP  the process stops itself (SIGSTOP) until it gets SIGCONT;
//   term:STEP, int:STEP, hup:STEP  the process sends itself SIGTERM, SIGINT
//              or SIGHUP at that step and goes on;
//   fail:STEP  the step fails (injectedFailure returns true).
// "STEP@N" in place of STEP acts only the N-th time the step is reached; the
// run journal reaches "journal" right before and right after each line it
// writes, so "kill:journal@N" spreads kills over every step of a run.

namespace Ostra {

// Called at a named step; returns true when the step is to fail.
bool injectedFailure(const char *step);

} // namespace Ostra
