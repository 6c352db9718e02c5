// One bound on all the waits of a database phase: connecting, preparing the session, a
// lookup and closing. The client library's own limits are per read or write, so a server
// that sends its answer a byte at a time, each within the limit, could keep a run waiting
// for as long as it likes. Every wait of the client library on its socket goes through
// db_wait_io() (installed on each connection by db_connect_admin()), which ends it at the
// phase's deadline as well as at the library's own limit. There is no signal and no timer:
// nothing of this outlives the phase.
//
// db_phase is a scope: the first one opened starts a phase of db_phase_timeout_seconds
// (config::databasePhaseTimeoutSeconds unless a host program sets another), nested ones join
// it, and it ends with the outermost one. Outside a phase only the library's limits hold.
// db_phase_expired() tells whether the current or the last phase was cut short at its bound.
//
// DIAGNOSTICS: nothing is printed. A wait that ends for the time gives 0 with errno
// ETIMEDOUT, as the library's own does.
#pragma once

#include <mysql.h>

namespace tarvo {

extern unsigned db_phase_timeout_seconds;

class db_phase {
public:
    db_phase();
    ~db_phase();
    db_phase(const db_phase&) = delete;
    db_phase& operator=(const db_phase&) = delete;

private:
    bool m_outermost;
};

bool db_phase_expired();

// The client library's I/O wait (MARIADB_OPT_IO_WAIT): timeout in milliseconds, 0 for none;
// the result is that of poll().
int db_wait_io(my_socket socket, my_bool is_read, int timeout);

} // namespace tarvo
