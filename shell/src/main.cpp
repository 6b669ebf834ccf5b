// Process entry.
#include "application.hpp"

// The process exit status is whatever run_application returns.
int main(int argc, char** argv) { return qb::run_application(argc, argv); }
