-- Headless Neovim's own LSP client, set up by editors/neovim/orvls.lua,
-- attaches orvls to main.s of the workspace (workspace.sh) and asks for a
-- hover and a definition. ORVLS, WORKSPACE and SNIPPET name the server, the
-- folder and the snippet; the exit status is 0 when both answers are right.
local orvls, ws = os.getenv('ORVLS'), os.getenv('WORKSPACE')

local function fail(why)
  io.stderr:write('nvim: ' .. why .. '\n')
  vim.cmd('cquit 1')
end

-- The client as editors/neovim/orvls.lua starts it.
vim.g.orvls_path = orvls
vim.cmd('luafile ' .. os.getenv('SNIPPET'))
vim.cmd('edit ' .. ws .. '/main.s')
local client
local attached = vim.wait(30000, function()
  for _, c in pairs(vim.lsp.buf_get_clients(0)) do
    if c.name == 'orvls' and c.initialized ~= false and c.server_capabilities then client = c end
  end
  return client ~= nil
end, 20)
if not attached then fail('orvls did not attach to main.s') end

local function ask(method, line, character)
  local params = { textDocument = vim.lsp.util.make_text_document_params(), position = { line = line, character = character } }
  local reply, err = client.request_sync(method, params, 30000, 0)
  if not reply then fail(method .. ': ' .. tostring(err)) end
  if reply.err then fail(method .. ': ' .. vim.inspect(reply.err)) end
  return reply.result
end

-- Line 5 is "@loop	lda	msg,x": the instruction's bytes and cycles.
local hover = ask('textDocument/hover', 4, 7)
local value = hover and hover.contents and hover.contents.value or ''
if not value:find('`LDA` %(%$BD, 3 bytes%): 4 cycles') then fail('hover: ' .. value) end

-- Line 7 is "	jsr	putc": defined in the other module.
local def = ask('textDocument/definition', 6, 6)
local loc = def and (def[1] or def)
if not loc or not loc.uri or not loc.uri:find('/lib/putc%.s$') or loc.range.start.line ~= 1 then
  fail('definition: ' .. vim.inspect(def))
end
io.stdout:write('neovim: hover and definition answered\n')
vim.lsp.stop_client(client.id)
vim.cmd('qall!')
