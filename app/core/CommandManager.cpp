/*
 * Constructs the signal relay; its sending methods are inline in the header.
 */
#include "app/core/CommandManager.h"

CommandManager::CommandManager(QObject *parent) : QObject(parent) {}
