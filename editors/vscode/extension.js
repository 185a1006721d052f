// Starts orvsim --dap for each debug session of type "orv"; the program is
// the orv.orvsimPath setting (orvsim on the PATH by default).
const vscode = require('vscode');

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('orv', {
      createDebugAdapterDescriptor() {
        const orvsim = vscode.workspace.getConfiguration('orv').get('orvsimPath') || 'orvsim';
        return new vscode.DebugAdapterExecutable(orvsim, ['--dap']);
      },
    }));
}

function deactivate() {}

module.exports = { activate, deactivate };
