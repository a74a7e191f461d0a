// corvane: the KST2 service and monitoring tool.

#include "corvane_resources.h"
#include "mbus_rtu_master_protocol.h"
#include "qt_platform.h"
#include "shell.h"

int main(int argc, char** argv)
{
    QtPlatform platform(argc, argv, corvaneResources());
    // The one Modbus master of the process; it closes its port when it goes.
    MbusRtuMasterProtocol master;
    Shell shell(platform, master);
    return shell.run();
}
