-- orvls in Neovim's built-in LSP client: put this file in your config
-- (e.g. ~/.config/nvim/plugin/orvls.lua). Every .s and .inc buffer is
-- attached to one orvls per workspace, the folder above it that holds a
-- Makefile or .git. g:orvls_path names the server (orvls on the PATH by
-- default) and g:orvls_options its settings, e.g.
--   vim.g.orvls_options = { cpu = '65c02', includeDirs = { 'inc' }, defines = { 'FAST=1' } }
vim.filetype = vim.filetype or {}
if vim.filetype.add then vim.filetype.add({ extension = { s = 'asm', inc = 'asm' } }) end

local clients = {}

local function root_of(file)
  local dir = vim.fn.fnamemodify(file, ':p:h')
  local found = vim.fn.findfile('Makefile', dir .. ';')
  if found == '' then found = vim.fn.finddir('.git', dir .. ';') end
  return found ~= '' and vim.fn.fnamemodify(found, ':p:h') or dir
end

local function attach(buf)
  local root = root_of(vim.api.nvim_buf_get_name(buf))
  local config = {
    name = 'orvls',
    cmd = { vim.g.orvls_path or 'orvls' },
    root_dir = root,
    init_options = vim.g.orvls_options or {},
  }
  if vim.lsp.start then  -- Neovim 0.8 and later
    vim.lsp.start(config, { bufnr = buf })
    return
  end
  if not clients[root] then clients[root] = vim.lsp.start_client(config) end
  if clients[root] then vim.lsp.buf_attach_client(buf, clients[root]) end
end

vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = { '*.s', '*.inc' },
  callback = function(args) attach(args.buf) end,
})
