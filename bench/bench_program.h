#pragma once
// The program's settings store in a temporary program folder with its data folder, as the
// benchmarks that start the program use it (the store stays for the process).
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QDir>
#include <QTemporaryDir>

inline void bench_program_folder(const QTemporaryDir& dir)
{
    vqtools_init();
    oreg = new vq::oreg_tool;
    oreg->set_executable(dir.filePath("quarvix"));
    vq::set_persist_store(oreg);
    QDir().mkpath(dir.filePath("data"));
}
