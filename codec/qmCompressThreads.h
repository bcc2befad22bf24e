// The process-wide worker count (qmGetMaxCompressThreads is declared with the interface).
#pragma once

// Forgets the decided count so that the next call decides again. For tests only.
void qmResetMaxCompressThreads();
