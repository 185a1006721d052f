// Starts orvls, the language server, for the orva files of the workspace
// (the orv.orvlsPath setting names it; orvls on the PATH by default), with
// the orv.* settings as its options; and orvsim --dap for each debug session
// of type "orv" (orv.orvsimPath; orvsim on the PATH by default).
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// The settings orvls takes, as the "orv" section holds them.
function serverOptions() {
  const cfg = vscode.workspace.getConfiguration('orv');
  return {
    includeDirs: cfg.get('includeDirs'),
    defines: cfg.get('defines'),
    cpu: cfg.get('cpu'),
    strict: cfg.get('strict'),
    inlayHints: cfg.get('inlayHints'),
    debugFile: cfg.get('debugFile'),
  };
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('orv', {
      createDebugAdapterDescriptor() {
        const orvsim = vscode.workspace.getConfiguration('orv').get('orvsimPath') || 'orvsim';
        return new vscode.DebugAdapterExecutable(orvsim, ['--dap']);
      },
    }));
  const orvls = vscode.workspace.getConfiguration('orv').get('orvlsPath') || 'orvls';
  client = new LanguageClient('orvls', 'orvls', { command: orvls, args: [] }, {
    documentSelector: [{ scheme: 'file', language: 'orva' }],
    initializationOptions: serverOptions(),
    synchronize: {
      configurationSection: 'orv',
      fileEvents: vscode.workspace.createFileSystemWatcher('**/*.{s,inc}'),
    },
  });
  client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
