#pragma once
// Messages 8105 (add a blocked-files entry), 8106 (remove one) and 8107 (list them), from level 3 up.

// Answers for source kinds 1 to 4 through Reply, to anyone else as messages of the current number.
void Handler_BlockFile();
// The three lines that explain the form of an entry.
void ReportBadBlockExpression();
