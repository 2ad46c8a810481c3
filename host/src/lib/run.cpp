/*
 * Wires the application together and hands `startup` the steps to run. Assembly gives the shell
 * its plugins, attachments and command handler, all working on one shared SQL bridge. Once the
 * context exists, the last step claims the instance, preloads the databases and enters the shell,
 * in that order.
 */
#include "lib/run.hpp"

#include "assets/embedded.hpp"
#include "attachments/attachments.hpp"
#include "config/window_icon.hpp"
#include "dialogs/dialog_plugin.hpp"
#include "file_export/export_file.hpp"
#include "lib/startup.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "shell/failure_dialog.hpp"
#include "shell/shell.hpp"
#include "sql_bridge/sql_bridge.hpp"
#include "sql_bridge/sql_plugin.hpp"
#include "sync/sync_command.hpp"
#include "workspace_files/workspace_commands.hpp"

#include <glib.h>

#include <memory>

namespace nimbo {

AppContext buildEmbeddedContext()
{
    return buildAppContext(embeddedAssets(), embeddedWindowIcon());
}

int run(ContextBuilder buildContext)
{
    // The steps below capture these objects by reference, so they live here, outside the `startup`
    // call. The bridge and the attachments stay null until assembly creates them.
    Shell shell;
    MigrationRegistry migrations;
    std::shared_ptr<SqlBridge> sqlBridge;
    std::unique_ptr<Attachments> attachments;

    return startup<AppContext>({
        .assemble =
            [&] {
                shell.addPlugin(makeDialogPlugin(shell.dialogs(), shell.runtime()));

                // The registry is filled before the bridge receives it.
                migrations.registerMigrations(appDatabaseUrl, appMigrations());
                // The platform's per-user configuration folder; the bridge adds the identifier.
                auto configDir = []() -> std::optional<std::filesystem::path> {
                    char const* dir = g_get_user_config_dir();
                    // A missing or empty folder becomes nothing, so that an empty path is not
                    // taken for a real one.
                    if (!dir || !*dir)
                        return std::nullopt;
                    return std::filesystem::path(dir);
                };
                sqlBridge = std::make_shared<SqlBridge>(configDir, migrations);
                shell.addPlugin(makeSqlPlugin(sqlBridge, shell.runtime()));

                // Must exist before the next two calls, which dereference the pointer.
                attachments = std::make_unique<Attachments>(sqlBridge);
                shell.setAttachments(*attachments);
                shell.setOwnCommandHandler([exportNote = makeOwnCommandHandler(shell.runtime(), shell.dialogs(), *attachments),
                                               workspaceFiles = makeWorkspaceFilesHandler(shell.runtime(), shell.dialogs(), sqlBridge, appDatabaseUrl),
                                               sync = makeSyncHandler(shell.runtime(), sqlBridge, configDir)](Request const& request, Reply& reply) {
                    // The first handler to return true has taken the command and the later ones
                    // are not asked; `export_note` stops at the first. The result is false only
                    // when all three decline.
                    return exportNote(request, reply) || workspaceFiles(request, reply) || sync(request, reply);
                });
            },
        .buildContext = std::move(buildContext),
        .runShell =
            [&](AppContext context) {
                // A second launch on the same folder only brings the first one's window forward;
                // it must not touch the databases the first one has open.
                if (!shell.claimInstance(context.config.identifier))
                    return;
                // The preloaded databases are open before the page can send anything.
                sqlBridge->preload(context.config.pluginSettings("sql"));
                // Moving the context comes last because the identifier and the "sql" settings are
                // read from it above.
                shell.run(std::move(context));
            },
        .showFailure = showStartupFailure,
    });
}

}
