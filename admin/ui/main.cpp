// kvadmin, the administration tool of the machine-wide folders.
#include "admin/ui/admin_dialog.h"

int main(int argc, char** argv) {
    return KvAdminMain(argc, argv);
}
