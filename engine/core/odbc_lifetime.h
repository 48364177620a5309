// The engine's ODBC binding as the registration sees it, without the driver manager's headers.
#pragma once

// Frees the engine's ODBC environment, the held log index and the library (at the last
// deregistration); the next ODBC use loads it again.
void UnloadODBCLibrary();
