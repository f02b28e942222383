#!/usr/bin/python3
"""A local SEFAZ-like endpoint for scripts/run: HTTPS on 127.0.0.1 that demands a client certificate issued by
the given CA, and answers the NF-e status and authorisation services with fixed SOAP 1.2 replies.

usage: sefaz.py CERT KEY CLIENT_CA   (prints the port it listens on, then serves until killed)
"""
import http.server
import ssl
import sys

NS = "http://www.portalfiscal.inf.br/nfe/wsdl/"
REPLIES = {
    "NFeStatusServico4": '<retConsStatServ xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
    "<tpAmb>2</tpAmb><verAplic>LOCAL-1.0</verAplic><cStat>107</cStat>"
    "<xMotivo>Servi\u00e7o em Opera\u00e7\u00e3o</xMotivo><cUF>43</cUF></retConsStatServ>",
    "NFeAutorizacao4": '<retEnviNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
    "<tpAmb>2</tpAmb><verAplic>LOCAL-1.0</verAplic><cStat>104</cStat><xMotivo>Lote processado</xMotivo>"
    '<cUF>43</cUF><protNFe versao="4.00"><infProt><tpAmb>2</tpAmb><cStat>100</cStat>'
    "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></retEnviNFe>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        service = self.path.strip("/").split("/")[-1]
        if service not in REPLIES:
            self.send_error(404)
            return
        body = (
            '<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>'
            f'<nfeResultMsg xmlns="{NS}{service}">{REPLIES[service]}</nfeResultMsg>'
            "</soap:Body></soap:Envelope>"
        ).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    cert, key, client_ca = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.load_verify_locations(client_ca)
    context.verify_mode = ssl.CERT_REQUIRED
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
