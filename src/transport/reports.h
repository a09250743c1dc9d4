#pragma once
// The answers of two service ports that read the list of linked servers; the ports call them through
// the server thread's table (loop/hooks.h). Server thread only.

#include <string>

// The statistics report of the new report port.
std::string NewReportText();
// "address:port" of the server with the most free user slots (this one wins ties), without the CR.
std::string RedirectorAnswer();
