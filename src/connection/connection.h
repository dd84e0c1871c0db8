// Finding the KW21 tool: the port list Com, the port scan (找端口), connect
// (连接KW21) and what follows a connection (the meter reads, "AVS_MA0").
#pragma once

#include "context/context.h"

namespace qm7rt {

// Com's selection changed: reopen the port on the selected entry's name. A
// port that will not open is reported in the message panel and left closed.
void Com_Click(Context& ctx);

// 找端口: walks the candidate ports in order, lists every one that opens and
// stops at the first on which the tool answers.
void Command1_find_com_Click(Context& ctx);

// 连接KW21: tries the listed ports in list order until the tool answers.
void Command_LJ_EVM_Click(Context& ctx);

// Hangs the port list, the scan and connect on the form.
void wireConnection(Context& ctx);

}  // namespace qm7rt
